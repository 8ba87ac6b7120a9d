/*
 * Defines a base exception that keeps its message both as a QString and as UTF-8 bytes, and a
 * macro that declares subclasses differing only in the class name they report.
 */
#pragma once
// The game's error classes. Each carries its message; the window's error guard
// shows it, the start-up handler names the class.
#include <QString>
#include <exception>

class Exception : public std::exception
{
  public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &Message() const noexcept { return message_; }
    // The pointer leads into utf8_, so it is valid only while the exception object lives.
    const char *what() const noexcept override { return utf8_.constData(); }
    virtual const char *ClassName() const noexcept { return "Exception"; }

  private:
    // Must stay declared before utf8_: members are initialised in this order, and utf8_ is made
    // from message_ because the constructor's parameter has already been moved from.
    QString message_;
    QByteArray utf8_;
};

// #Name turns the argument into the text ClassName() returns. The closing semicolon is left to the
// line that uses the macro.
#define KRUG_DECLARE_EXCEPTION(Name)                                                               \
    class Name : public Exception                                                                  \
    {                                                                                              \
      public:                                                                                      \
        using Exception::Exception;                                                                \
        const char *ClassName() const noexcept override { return #Name; }                          \
    }

KRUG_DECLARE_EXCEPTION(EConvertError);
KRUG_DECLARE_EXCEPTION(EPictureCollectionError);
KRUG_DECLARE_EXCEPTION(EWaveCollectionError);
KRUG_DECLARE_EXCEPTION(EDirectSoundError);
KRUG_DECLARE_EXCEPTION(EDXSoundError);
KRUG_DECLARE_EXCEPTION(EMCIDeviceError);
KRUG_DECLARE_EXCEPTION(EDrawError);
