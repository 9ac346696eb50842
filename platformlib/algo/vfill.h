#pragma once
// Gives every element of an array, or of a range of one, the same value.
#include <iterator>

namespace algo {

// Assigns value, converted to the element type, to every element from first
// up to, not including, last.
template <class Iterator, class V>
void vFill(Iterator first, Iterator last, const V &value)
{
    using Element = typename std::iterator_traits<Iterator>::value_type;
    for (; first != last; ++first)
        *first = Element(value);
}

// The same over a whole container; its size never changes.
template <class Container, class V>
void vFill(Container &container, const V &value)
{
    vFill(container.begin(), container.end(), value);
}

} // namespace algo
