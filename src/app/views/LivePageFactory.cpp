// The live page of the running file is the live analysis view.

#include "app/views/AnalyzingView.h"
#include "app/views/Pages.h"

namespace trellmoor {

LivePage* makeLivePage(QWidget* parent) {
    return new AnalyzingView(parent);
}

} // namespace trellmoor
