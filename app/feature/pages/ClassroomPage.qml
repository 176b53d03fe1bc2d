import QtQuick
import Velmora.App

// The page of the routes "/classroom" and "/classroom_webonly": the
// classroom screen of the link's session, or the classroom's error view for
// a link without a usable token (whose view is its scope). Without a view
// (no factory), or without the error view's type, the interim page.
Item {
    id: classroomPage
    required property QtObject page

    readonly property bool hasView: page !== null && page.view !== null
    readonly property url errorUrl: hasView && page.showsError ? page.view.viewUrl("ClassroomErrorView") : ""

    Loader {
        objectName: "classroomScreen"
        anchors.fill: parent
        active: classroomPage.hasView && !classroomPage.page.showsError
        sourceComponent: ClassroomView {
            view: classroomPage.page.view
        }
    }
    Loader {
        id: errorLoader
        objectName: "classroomErrorScreen"
        anchors.fill: parent
    }
    Loader {
        anchors.fill: parent
        active: !classroomPage.hasView || (classroomPage.page.showsError && classroomPage.errorUrl.toString() === "")
        sourceComponent: RoutePage {
            page: classroomPage.page
        }
    }

    onErrorUrlChanged: showError()
    Component.onCompleted: showError()
    function showError() {
        if (errorUrl.toString() !== "")
            errorLoader.setSource(errorUrl, {scope: page.view})
        else
            errorLoader.source = ""
    }
}
