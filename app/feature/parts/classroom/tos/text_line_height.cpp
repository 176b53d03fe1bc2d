/*
 * Applies a proportional line height to the blocks of a text document and keeps it there. Setting
 * the document, setting the factor and the document's own contentsChanged signal all lead to
 * apply(), which does nothing when the blocks already have the height.
 */
#include "feature/parts/classroom/tos/text_line_height.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace app {

void TextLineHeight::setDocument(QQuickTextDocument* document) {
    if (document_ == document) return;
    // The old document's signal must be cut before the handle is overwritten by the new
    // connection, or its edits would go on calling apply().
    QObject::disconnect(contents_);
    document_ = document;
    if (document_ && document_->textDocument())
        contents_ = connect(document_->textDocument(), &QTextDocument::contentsChanged, this, &TextLineHeight::apply);
    apply();
    Q_EMIT documentChanged();
}

void TextLineHeight::setFactor(qreal factor) {
    if (qFuzzyCompare(factor_, factor)) return;
    factor_ = factor;
    apply();
    Q_EMIT factorChanged();
}

void TextLineHeight::apply() {
    QTextDocument* doc = document_ ? document_->textDocument() : nullptr;
    if (!doc) return;
    // Rounding gives a whole percentage that the exact comparison below can match: 1.1 * 100 may
    // come out slightly above 110, but is stored and compared as 110.
    const qreal percent = std::round(factor_ * 100);
    // Changing the formats changes the contents again: only paragraphs
    // without the height are changed, so the second round finds none.
    bool done = true;
    for (QTextBlock block = doc->begin(); block.isValid() && done; block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        done = format.lineHeightType() == QTextBlockFormat::ProportionalHeight && format.lineHeight() == percent;
    }
    if (done) return;
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    // Only the line height is set here, so the merge leaves alignment, margins and other block
    // properties as they are.
    QTextBlockFormat format;
    format.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

}  // namespace app
