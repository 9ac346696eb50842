#pragma once
// Per-index running mean of successive value arrays.
#include "algonumbers.h"
#include "zentvarray.h"

#include <QVarLengthArray>

namespace algo {

class MeanAverage
{
public:
    MeanAverage() = default;
    ~MeanAverage() = default;

    void Reset()
    {
        array.clear();
        N.clear();
    }

    // Adds one array. The first array after construction or Reset becomes the
    // sums, each with a count of 1; later arrays add to the sums index by
    // index, and indexes beyond the present length are appended. Values that
    // hold no number count as 0.
    void AddValues(ZentVArray &values)
    {
        if (N.isEmpty()) {
            array = values;
            N.clear();
            for (int i = 0; i < values.size(); ++i)
                N.append(1);
            return;
        }
        for (int i = 0; i < values.size(); ++i) {
            if (i < array.size() && i < N.size()) {
                N[i] += 1;
                array[i] = QVariant(number(array.at(i)) + number(values.at(i)));
            } else {
                array.append(values.at(i));
                N.append(1);
            }
        }
    }

    // The mean at every index: the sum divided by the count, int 0 where no
    // value was counted.
    ZentVArray GetMean() const
    {
        ZentVArray mean(array.size());
        for (int i = 0; i < array.size() && i < N.size(); ++i)
            mean[i] = N.at(i) == 0 ? QVariant(0) : QVariant(number(array.at(i)) / N.at(i));
        return mean;
    }

    // The sums.
    ZentVArray GetValues() const { return array; }

    QVarLengthArray<int, 256> N;
    ZentVArray array;

private:
    static double number(const QVariant &value)
    {
        double n = 0.0;
        return toNumber(value, n) ? n : 0.0;
    }
};

} // namespace algo
