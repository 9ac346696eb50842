// The Tamrick plugin file: the plugin class and its parts come whole from the
// tamrick_core library.
