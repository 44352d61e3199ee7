#include "app/terminal_detail.h"

#include "common/log_file_writer.h"

#include <QLoggingCategory>

namespace voltaro {

void setTerminalDetailShown(bool shown)
{
    // Voltaro logs through its own logger: the uncategorised messages are the toolkit's too. Its
    // critical messages still come through; QT_LOGGING_RULES overrides these rules.
    QLoggingCategory::setFilterRules(shown ? QString()
                                           : QStringLiteral("qt.*.debug=false\nqt.*.info=false\nqt.*.warning=false\n"
                                                            "default.debug=false\ndefault.info=false\n"
                                                            "default.warning=false"));
    LogFileWriter::setRoutineDiagnosticsShown(shown);
}

} // namespace voltaro
