// 100000 calls of a procedure with two references, a constant and two
// private data of its own, started by a change of "Bench.Tlex.Gosub".
@T INT [ 1 ]
@A INT [ 4 ] 1 2 3 4
@B DOUBLE [ 4 ] 1 2 3 4
@K INT [ 1 ]
ATTACH @T SN 0 1 "Bench.Tlex.Gosub"
NOTIFY @T
$run START
MOV @K, 0
$loop
GOSUB $p, @A, 5, @B
INC @K
IFL @K, 100000
GOTO $loop
RETURN
ENDPROC
$p START
@x [ INT ]
@y [ INT ]
@z [ DOUBLE ]
@l1 INT [ 4 ] 1 2 3 4
@l2 DOUBLE [ 2 ] 0.5 1.5
RETURN
ENDPROC
