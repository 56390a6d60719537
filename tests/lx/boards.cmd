dev
dev 4
pcr
lcr
lcr 8 12345678
lcr 8
rtr 40 cafef00d
rtr
ldr
eep 2c
re hbuf
db hbuf l 80
ew hbuf+7e 1234
we hbuf l 40
re hbuf+100
c hbuf l 80 hbuf+100
db hbuf+170 l 10
f hbuf+200 l 40 11 22 33 44 55
idma
0
n
n
hbuf+200
10000000
40
y
idma
0
n
y
hbuf+300
10000000
40
y
c hbuf+200 l 40 hbuf+300
db hbuf+300 l 10
f hbuf+600 l 20 a1 b2 c3
idma
1
y
y
hbuf+400
n
hbuf+600
10000100
20
n
y
hbuf+410
y
hbuf+700
10000100
20
y
y
c hbuf+600 l 20 hbuf+700
db hbuf+700 l 10
dev 5
lcr
lcr 18 43
lcr 18
rtr 44 600dd00d
rtr 44
ldr
re hbuf+800
db hbuf+800 l 20
f hbuf+a00 l 40 5a 6b
idma
1
n
n
hbuf+a00
10000000
40
y
idma
1
n
y
hbuf+b00
10000000
40
y
c hbuf+a00 l 40 hbuf+b00
db hbuf+b00 l 10
dev 6
pcr
lcr
lcr 3c 12345678
lcr 3c
rtr
eep 10
re hbuf+c00
db hbuf+c00 l 80
quit
