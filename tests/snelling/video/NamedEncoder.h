#pragma once

// An encoder that does nothing, told apart by its object name; the registry tests and
// their plug-ins make them.

#include "snelling/video/Encoder.h"

namespace videotest {

class NamedEncoder : public qel::grab::video::Encoder
{
protected:
    bool startEncoding(QIODevice *, bool) override { return true; }
    bool encodeChunk(QIODevice *, bool) override { return true; }
    void finishEncoding() override {}
};

/// A new NamedEncoder named by the text the user data points to.
inline qel::grab::video::Encoder *createNamed(void *name)
{
    auto *encoder = new NamedEncoder();
    encoder->setObjectName(QString::fromLatin1(static_cast<const char *>(name)));
    return encoder;
}

} // namespace videotest
