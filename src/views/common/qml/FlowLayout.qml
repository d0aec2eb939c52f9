import QtQuick

// Places its children left to right in rows that wrap at its width, each at its own size, one spacing
// apart and one spacing between rows. A child wider than the row stands alone on its row; a child that
// ends exactly at the row's end stays on it. Given no width, it keeps every child on one row.
Flow {
    flow: Flow.LeftToRight
}
