// What the graphics editor's and its view's source files share; no other unit includes this.
#pragma once

class QString;
class TLxDocument;
class TLxGraphicsView;

namespace LxGraphicsEditorDetail {

// The graphics view a document is shown in, or null.
TLxGraphicsView* ViewOf(const TLxDocument* Document);
// A demonstration script's string: the text in double quotes.
QString Quoted(const QString& Text);
// Pending layouts run now, so that sizes read next are the final ones.
void SettleLayout();

} // namespace LxGraphicsEditorDetail
