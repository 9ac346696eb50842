/*
 * Exports marked classes when TARNEL_LIBRARY is defined, imports them otherwise.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(TARNEL_LIBRARY)
#define TARNEL_EXPORT Q_DECL_EXPORT
#else
#define TARNEL_EXPORT Q_DECL_IMPORT
#endif
