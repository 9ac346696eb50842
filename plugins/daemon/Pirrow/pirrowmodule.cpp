// The Pirrow plugin file: the plugin class and its parts come whole from the
// pirrow_core library.
