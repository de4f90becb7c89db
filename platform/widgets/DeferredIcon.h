#pragma once

#include <QIcon>
#include <QString>

namespace pf {

// An icon whose picture file is read the first time a picture or a size is wanted from it, not
// when it is made; until then it counts as not null. The first picture a run reads makes Qt
// look up every image format the system offers, which costs more than a page of controls; an
// icon set on a hidden button, or handed to a platform that shows none, never pays for that.
QIcon deferredIcon(const QString &file);

} // namespace pf
