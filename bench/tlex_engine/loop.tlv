// INC / IFL / GOTO loop of 1000000 turns, started by a change of
// "Bench.Tlex.Loop".
@T INT [ 1 ]
@N INT [ 1 ]
ATTACH @T SN 0 1 "Bench.Tlex.Loop"
NOTIFY @T
$run START
MOV @N, 0
$loop
INC @N
IFL @N, 1000000
GOTO $loop
RETURN
ENDPROC
