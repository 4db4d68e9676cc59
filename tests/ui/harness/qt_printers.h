/*
 * GoogleTest finds PrintTo by argument-dependent lookup, so these overloads share the Qt types'
 * global namespace; QSize(1500, 900) prints as 1500x900.
 */
#pragma once
// Readable failure messages for Qt values.
#include <QPoint>
#include <QSize>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QSize& s, std::ostream* os) {
  *os << s.width() << 'x' << s.height();
}
inline void PrintTo(const QPoint& p, std::ostream* os) {
  *os << '(' << p.x() << ", " << p.y() << ')';
}
