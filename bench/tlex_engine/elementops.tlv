// ADD and MOV over 256 elements, 1000 times each run: "Bench.Tlex.Add"
// starts the ADD loop, "Bench.Tlex.Mov" the MOV loop.
@TA INT [ 1 ]
@TM INT [ 1 ]
@X DOUBLE [ 256 ]
@Y DOUBLE [ 256 ] 1 2 3
@K INT [ 1 ]
ATTACH @TA SN 0 1 "Bench.Tlex.Add"
ATTACH @TM SN 0 1 "Bench.Tlex.Mov"
NOTIFY @TA
$add START
MOV @K, 0
$addloop
ADD @X, @Y
INC @K
IFL @K, 1000
GOTO $addloop
RETURN
ENDPROC
NOTIFY @TM
$mov START
MOV @K, 0
$movloop
MOV @X, @Y
INC @K
IFL @K, 1000
GOTO $movloop
RETURN
ENDPROC
