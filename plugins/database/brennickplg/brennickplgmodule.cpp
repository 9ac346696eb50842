// The brennickplg plugin file: the plugin class and its parts come whole from
// the brennickplg_core library.
