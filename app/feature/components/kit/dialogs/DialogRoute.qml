import QtQuick
import Velmora.App

// One open dialog as its window draws it (a modal page of the main window's
// router, or an item of a child window's DialogHost): the dialog's page,
// made from its request with `dialog` set to `page`, fading in over 220 ms
// and, once the dialog has answered, out over 220 ms.
DialogTransition {
    id: route
    objectName: "dialogRoute"
    required property DialogSession page

    progress: fade.progress
    closing: page ? page.closing : false
    visible: page ? !page.finished : false

    WindowAnimation {
        id: fade
        duration: 220
        onFinished: {
            if (route.closing && route.page)
                route.page.closingFaded();
        }
    }

    Connections {
        target: route.page
        function onClosingChanged() {
            if (!route.page.closing)
                return;
            fade.reversed = true;
            fade.restart();
        }
    }

    Loader {
        id: content
        anchors.fill: parent
        onStatusChanged: {
            if (status === Loader.Error && route.page)
                route.page.viewFailed("its page could not be loaded: " + route.page.component);
        }
    }

    Component.onCompleted: {
        if (!page)
            return;
        const properties = Object.assign({}, page.properties);
        properties.dialog = page;
        page.viewShown();
        content.setSource(page.component, properties);
        if (page.closing) {
            fade.reversed = true;
        }
        fade.start();
    }
    Component.onDestruction: {
        if (page)
            page.viewGone();
    }
}
