// The Corvane plugin file: the plugin class and its parts come whole from the
// corvane_core library.
