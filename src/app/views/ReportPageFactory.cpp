// The report page of a finished file is the report view.

#include "app/views/Pages.h"
#include "app/views/ReportView.h"

namespace trellmoor {

ReportPage* makeReportPage(AppModel& model, QWidget* parent) {
    return new ReportView(model, parent);
}

} // namespace trellmoor
