import QtQuick

// The fade of a dialog's route: `progress` is the route's animation in linear
// time (0 closed, 1 open); the opacity follows it through ease-out cubic
// while the dialog opens and through ease-in-out while it closes.
Item {
    id: transition
    property real progress: 0
    property bool closing: false

    opacity: closing ? cubic(0.42, 0.0, 0.58, 1.0, progress) : cubic(0.215, 0.61, 0.355, 1.0, progress)

    // The cubic Bézier curve from (0, 0) to (1, 1) through the control
    // points (x1, y1) and (x2, y2), at x = t; exactly 0 and 1 at the ends.
    function cubic(x1, y1, x2, y2, t) {
        if (t <= 0)
            return 0;
        if (t >= 1)
            return 1;
        const at = (a, b, s) => 3 * (1 - s) * (1 - s) * s * a + 3 * (1 - s) * s * s * b + s * s * s;
        let lo = 0, hi = 1, s = t;
        for (let i = 0; i < 40; ++i) {
            const x = at(x1, x2, s);
            if (Math.abs(x - t) < 1e-7)
                break;
            if (x < t)
                lo = s;
            else
                hi = s;
            s = (lo + hi) / 2;
        }
        return at(y1, y2, s);
    }
}
