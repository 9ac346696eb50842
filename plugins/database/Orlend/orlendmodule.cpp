// The Orlend plugin file: the plugin class and its parts come whole from the
// orlend_core library.
