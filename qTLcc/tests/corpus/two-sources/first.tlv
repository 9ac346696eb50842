// first source: a define, two global data and two instructions
#define SIZE 4
@IN FLOAT [SIZE] 0.5, 1.5
@OUT FLOAT [SIZE]
$main START
        add @OUT, @IN   // comment after a statement
        bogus @OUT
        mov @OUT[1], SIZE*2.5
ENDPROC
