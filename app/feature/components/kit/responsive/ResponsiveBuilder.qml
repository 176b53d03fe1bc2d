import QtQuick
import Velmora.App

// Shows the layout of its window's class (Responsive.size) from up to four
// components; a null component counts as absent. Desktop falls back to the
// tablet layout, phone landscape to the phone layout. It takes its layout's
// implicit size.
Loader {
    id: builder

    property Component phone: null
    property Component phoneLandscape: null
    property Component tablet: null
    property Component desktop: null

    sourceComponent: Responsive.pick(Responsive.size, phone, phoneLandscape, tablet, desktop) || null
}
