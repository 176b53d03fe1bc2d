import QtQuick
import Velmora.App

// An "i" in a circle, tinted with `color`.
AppFIcon {
    size: 16
    icon: ({
        name: "svg",
        attributes: { xmlns: "http://www.w3.org/2000/svg", viewBox: "0 0 24 24", fill: "none" },
        children: [
            { name: "circle", attributes: { cx: "12", cy: "12", r: "9", stroke: "black", strokeWidth: "2" }, children: [] },
            { name: "path", attributes: { d: "M12 11v6", stroke: "black", strokeWidth: "2", strokeLinecap: "round" }, children: [] },
            { name: "circle", attributes: { cx: "12", cy: "7.5", r: "1.3", fill: "black" }, children: [] }
        ]
    })
}
