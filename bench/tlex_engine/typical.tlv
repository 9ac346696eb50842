// A control program of ordinary size, for the memory one loaded program
// holds: bound data, a profile, procedures with private data, a timer.
@LEVEL DOUBLE [ 4 ]
@SETPOINT DOUBLE [ 1 ] 50
@VALVE DOUBLE [ 1 ]
@PROFILE DOUBLE [ 200 ]
@STATE INT [ 1 ]
@ALARMS RULES [ 2 ]
@NAME ASC "tank"
ATTACH @LEVEL SN 0 4 "Bench.Tlex.Typical.Level"
ATTACH @VALVE PO 0 1 "Bench.Tlex.Typical.Valve"
ATTACH @PROFILE PO 0 200 "Bench.Tlex.Typical.Profile"
NOTIFY @LEVEL
$onlevel START
@avg DOUBLE [ 1 ]
@err DOUBLE [ 1 ]
AVG @avg, @LEVEL
MOV @err, @SETPOINT
SUB @err, @avg
MUL @err, 0.1
ADD @VALVE, @err
IFL @VALVE, 0
MOV @VALVE, 0
IFG @VALVE, 100
MOV @VALVE, 100
UPDATE @VALVE
STATE_CONDITION @STATE, $idle, 0, $fill, 1
RETURN
ENDPROC
$idle START
RETURN
ENDPROC
$fill START
@i INT [ 1 ]
RRL @PROFILE
MOV @PROFILE [ 199 ], @LEVEL
UPDATE @PROFILE
RETURN
ENDPROC
$tick START
INC @STATE
IFGE @STATE, 2
MOV @STATE, 0
RETURN
ENDPROC
$main START
MULTI_TIMER $tick, 0, 1000
EXIT
ENDPROC
