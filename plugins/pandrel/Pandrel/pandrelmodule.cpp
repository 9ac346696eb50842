// The Pandrel plugin file: the plugin class and its parts come whole from the
// pandrel_core library.
