@A INT [ 2 ]
@A INT [ 2 ]
ATTACH @A PO 0 5 "X"
NOTIFY @missing
$main START
MOV @nothere, 1
ENDPROC
