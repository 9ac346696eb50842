/*
 * Exports the library's classes when VESKOR_LIBRARY is defined, and imports them otherwise.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VESKOR_LIBRARY)
#define VESKOR_EXPORT Q_DECL_EXPORT
#else
#define VESKOR_EXPORT Q_DECL_IMPORT
#endif
