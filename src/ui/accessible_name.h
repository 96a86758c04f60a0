#pragma once
// Controls named for assistive technology by the words a sighted user reads
// beside them.
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

namespace zumelo {

// `field` takes `label` as its label (its mnemonic goes to the field) and,
// for a screen reader, the label's words: without the mnemonic, the colon
// and the spaces that only space the letters out ("网 址：" is "网址").
inline void nameByLabel(QLabel* label, QWidget* field) {
  label->setBuddy(field);
  QString name = label->text();
  name.remove(QRegularExpression(QStringLiteral("\\(&.\\)"))).remove(QChar(u'：')).remove(QChar(u':')).remove(QChar(u'&'));
  field->setAccessibleName(name.simplified().remove(QRegularExpression(QStringLiteral("(?<=\\p{Han}) (?=\\p{Han})"))));
}

}  // namespace zumelo
