#define NAME "Line" + " 7"
@TXT ASC [16] NAME
$loop
	sub @OUT, \
	    @IN
	goto $loop
#undef GONE
