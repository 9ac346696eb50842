#pragma once
// One value of constant folding: a text, a 32-bit integer or a float, whose
// kind is always decided again from its text.
#include <QString>
#include <QVariant>

class TLTOM
{
public:
    enum Kind { None = 0, String = 1, Integer = 2, Hexadecimal = 3, Float = 4, Symbol = 5 };

    TLTOM() = default;
    TLTOM(const QVariant &v) : value(v) {}
    TLTOM(const TLTOM &other) = default;
    TLTOM &operator=(const TLTOM &other) = default;
    TLTOM &operator=(const QVariant &v)
    {
        value = v;
        return *this;
    }
    ~TLTOM() = default;

    QVariant getQVariant() const { return value; }
    // The value as text; floats in plain decimal form (no exponent).
    QString text() const;
    int WhatAmI() const;
    qint32 AtoIAny() const;
    float AtoFAny() const;
    static quint32 atoh(const char *s);

    // Plain decimal text of a float: the shortest that reads back to it.
    static QString floatText(float f);

protected:
    QVariant value;
};

TLTOM operator+(TLTOM a, TLTOM b);
TLTOM operator-(TLTOM a, TLTOM b);
TLTOM operator*(TLTOM a, TLTOM b);
TLTOM operator/(TLTOM a, TLTOM b);
TLTOM operator%(TLTOM a, TLTOM b);
TLTOM operator&(TLTOM a, TLTOM b);
TLTOM operator|(TLTOM a, TLTOM b);
TLTOM operator^(TLTOM a, TLTOM b);
int operator>(TLTOM a, TLTOM b);
int operator>=(TLTOM a, TLTOM b);
int operator<(TLTOM a, TLTOM b);
int operator<=(TLTOM a, TLTOM b);
int operator==(TLTOM a, TLTOM b);
int operator!=(TLTOM a, TLTOM b);
