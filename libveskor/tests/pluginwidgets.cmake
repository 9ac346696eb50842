# Tests of the plugin parameter dialog and the plugin list row. The row's test
# runs the recording fixture plugin of testsupport/bustest.
tarn_add_test(NAME tst_pluginparameters SOURCES tst_pluginparameters.cpp LIBS ${_veskor_test_libs})
tarn_add_test(NAME tst_pluginlistwidgetitem SOURCES tst_pluginlistwidgetitem.cpp LIBS ${_veskor_test_libs})
target_compile_definitions(tst_pluginlistwidgetitem PRIVATE
  TARN_RECORDING_PLUGIN="$<TARGET_FILE:tarn_recordingplugin>"
  TARN_TEST_PLUGIN_DIR="${TARN_TEST_PLUGIN_DIR}")
add_dependencies(tst_pluginlistwidgetitem tarn_recordingplugin)
