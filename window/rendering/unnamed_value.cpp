/*
 * Supplies the one text that stands for a value without a name.
 */
#include "window/rendering/unnamed_value.h"

namespace quernix {

QString unnamedValueLabel() {
    return QStringLiteral("{default}");
}

} // namespace quernix
