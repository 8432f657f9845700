/*
 * Declares the byte dump and hex rendering checks as slots that Qt Test finds and runs.
 */
#pragma once

#include <QObject>

namespace quernix::testing {

class RenderingTest : public QObject {
    Q_OBJECT
private slots:
    void byteDump_data();
    void byteDump();
    void byteDumpRoundTripsEveryByte();
    void byteDumpRefusesCharactersWithoutByte();
    void hexRendering_data();
    void hexRendering();
};

} // namespace quernix::testing
