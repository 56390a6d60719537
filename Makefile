# Thin front end over CMake: everything is built in build/.
BUILD ?= build
JOBS ?= $(shell nproc)

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all run test bench clean configure install

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Builds only the program it starts (no test, fuzz target or benchmark), so
# that the first run of a fresh clone is quick.  ARGS go to the program:
#   make run ARGS="-q -c 'dev'"
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target kavrin
	./$(BUILD)/kavrin $(ARGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: all
	@if [ -x $(BUILD)/bench/kavrin_bench ]; then ./$(BUILD)/bench/kavrin_bench --benchmark_enable_random_interleaving=true; else echo "no benchmarks built"; fi
	@if [ -x $(BUILD)/bench/kavrinwin_bench ]; then ./$(BUILD)/bench/kavrinwin_bench; fi
	@if [ -x $(BUILD)/bench/kavrinlx_bench ]; then ./$(BUILD)/bench/kavrinlx_bench; fi

# The programs, the driver module and the man pages under $(DESTDIR)$(PREFIX):
#   make install PREFIX=/usr DESTDIR=/tmp/stage
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target installed
	DESTDIR="$(DESTDIR)" cmake --install "$(BUILD)" --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD)
