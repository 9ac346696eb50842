// The Sorvik plugin file: the plugin class and its parts come whole from the
// sorvik_core library.
