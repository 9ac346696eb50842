// A change of "Bench.Tlex.In" is copied to "Bench.Tlex.Out".
@I INT [ 1 ]
@O INT [ 1 ]
ATTACH @I SN 0 1 "Bench.Tlex.In"
ATTACH @O PO 0 1 "Bench.Tlex.Out"
NOTIFY @I
$n START
MOV @O, @I
UPDATE @O
RETURN
ENDPROC
