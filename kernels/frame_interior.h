// Kernels that compare a pixel's neighbours give the outermost rows and
// columns of the frame a fixed value instead; the frame's size comes from the
// kernel's constants, not from its streams.
//
// Their row bodies read the neighbours of interior pixels straight from the
// rows of the gathered stream wherever all eight lie inside it, and leave
// every other element (the border, and reads the gather clamps) to the plain
// walk of the rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::kernels {

// Whether `at` lies off the outermost rows and columns of a width x height frame.
template <class D = Compute>
constexpr DBool<D> is_interior(DPosition<D> at, DInt<D> width, DInt<D> height) {
    return at.x >= 1 && at.x <= width - 2 && at.y >= 1 && at.y <= height - 2;
}

// Columns [begin, end) of a row.
struct ColumnRun {
    std::size_t begin, end;
};

// The columns of [from, to) in `row` that are interior to the width x height
// frame (in the rule's wrapping arithmetic) and whose eight neighbours lie in
// a stream of columns x rows; empty, at `to`, if there are none.
inline ColumnRun interior_run(std::size_t row, std::size_t from, std::size_t to, Int width, Int height,
                              std::size_t columns, std::size_t rows) {
    const std::int64_t lastColumn = std::min<std::int64_t>((width - 2).value(), std::int64_t(columns) - 2);
    const bool rowInside = row + 1 < rows && is_interior(Position{1, coordinate(row)}, width, height);
    if (!rowInside || lastColumn < 1) return {to, to};
    const std::size_t begin = std::clamp<std::size_t>(1, from, to);
    return {begin, std::clamp(std::size_t(lastColumn) + 1, begin, to)};
}

// A row body over [first, end): each row's interior run goes to
// `run(row, begin, end)`, where `row` is also the output row and
// [row x rowLength + begin, row x rowLength + end) its elements; the
// elements around it go to `ruleBody`.
template <class Run>
void for_each_interior_run(const brt::KernelContext& context, std::size_t first, std::size_t end, Int width, Int height,
                           std::size_t columns, std::size_t rows, brook::CpuBody ruleBody, const Run& run) {
    end = detail::domain_end(context, first, end);
    const std::size_t rowLength = context.rowLength();
    detail::for_each_row(context, first, end, [&](const detail::RowSpan& span) {
        const std::size_t rowStart = span.row * rowLength;
        const ColumnRun inner = interior_run(span.row, span.begin, span.end, width, height, columns, rows);
        if (span.begin < inner.begin) ruleBody(context, rowStart + span.begin, rowStart + inner.begin);
        if (inner.begin < inner.end) run(span.row, inner.begin, inner.end);
        if (inner.end < span.end) ruleBody(context, rowStart + inner.end, rowStart + span.end);
    });
}

}  // namespace corvel::kernels
