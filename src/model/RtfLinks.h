// Item links inside the formatted (RTF) text of note tabs. In the database a
// hyperlink field to a PIM item holds the decimal id of a link record instead
// of its "orva://" target; the text is rewritten on the way in and out.
//
//   {\field{\*\fldinst HYPERLINK "orva://notes/123"}{\fldrslt ...}}
//   stored as
//   {\field{\*\fldinst HYPERLINK "4711"}{\fldrslt ...}}
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Every item hyperlink's target (from "orva://" to the next double quote
// followed by "}") is decoded (RtfLinkTargetToText) and replaced by the
// decimal id addLink gives for it; an id of 0 leaves the target as it is.
// Text without such fields comes back unchanged.
QByteArray ReplaceRtfLinkTargets(const QByteArray& rtf,
                                 const std::function<int64_t(const QString& target)>& addLink);

// Every hyperlink field whose target is a decimal id for which getLink gives
// a text gets that text back, written with RtfEscapeLinkTarget.
QByteArray ExpandRtfLinkIds(const QByteArray& rtf,
                            const std::function<QString(int64_t idLink)>& getLink);

// The target as text: "%20" is a blank, "\uN" (with an optional fallback:
// "?" or "\'xx") the character N (negative N counts from 65536), "\'xx" the
// character of that Latin-1 code, and a doubled backslash a single one.
QString RtfLinkTargetToText(const QByteArray& target);
// The text as an RTF target: backslashes doubled, characters above 255 as
// "\u" and their decimal code, the others as their Latin-1 byte.
QByteArray RtfEscapeLinkTarget(const QString& text);
