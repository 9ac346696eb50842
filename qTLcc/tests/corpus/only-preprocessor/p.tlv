// nothing but directives
#ifdef X
bad
#endif

