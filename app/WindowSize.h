// Outer window sizes. Qt sizes a window's client area and the window manager
// adds its frame, which is known only once the window is shown; the client
// area is then set to the wanted outer size less that frame. Without a
// window manager (or off screen) the frame is empty and the client area is
// the whole outer size.
#pragma once

#include <QTimer>
#include <QWidget>

// A tall frame would leave too little inside for the lowest controls: the
// client area is never smaller than leastClient.
inline void ResizeOuter(QWidget* window, QSize outer, QSize leastClient = {}) {
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    window->resize((outer - frame).expandedTo(leastClient));
}

// For a showEvent: sizes the window now and once more when the window
// manager has had time to put its frame round it.
inline void ResizeOuterOnShow(QWidget* window, QSize outer, QSize leastClient = {}) {
    ResizeOuter(window, outer, leastClient);
    QTimer::singleShot(200, window, [window, outer, leastClient] {
        ResizeOuter(window, outer, leastClient);
    });
}
