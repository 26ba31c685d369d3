#include "Messages.h"

#include "Messages.h"
#include "mylocales.h"

QString EnglishText(Msg message) {
  switch (message) {
#define KV_MESSAGE_CASE(name, number, english)                                                     \
  case Msg::name:                                                                                  \
    return QStringLiteral(english);
    KV_MESSAGES(KV_MESSAGE_CASE)
#undef KV_MESSAGE_CASE
  }
  return {};
}

QString Text(Msg message) {
  return LocalText(static_cast<int>(message), EnglishText(message));
}
