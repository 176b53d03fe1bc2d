#pragma once
// Finding items in a Qt Quick scene by name or by the text they show. The
// walk is bounded and does not enter a web view's own items.
#include <QQuickItem>
#include <QString>

#include <vector>

namespace testsupport {

inline bool walkableItem(const QQuickItem* item) { return !item->inherits("QQuickWebEngineView"); }

// The item named `name` in the visual tree below `root` (delegates of a
// Repeater are items of the tree, not QObject children).
inline QQuickItem* findItem(QQuickItem* root, const QString& name, int depth = 0) {
    if (!root || depth > 40) return nullptr;
    if (root->objectName() == name) return root;
    if (!walkableItem(root)) return nullptr;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name, depth + 1)) return found;
    return nullptr;
}

// Every item named `name` below `root` (root included), in tree order.
inline void findItems(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& out, int depth = 0) {
    if (!root || depth > 40) return;
    if (root->objectName() == name) out.push_back(root);
    if (!walkableItem(root)) return;
    for (QQuickItem* child : root->childItems()) findItems(child, name, out, depth + 1);
}

// A visible item whose "text" property is `text`.
inline QQuickItem* findText(QQuickItem* root, const QString& text, int depth = 0) {
    if (!root || depth > 40) return nullptr;
    if (root->property("text").toString() == text && root->isVisible()) return root;
    if (!walkableItem(root)) return nullptr;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findText(child, text, depth + 1)) return found;
    return nullptr;
}

}  // namespace testsupport
