#include "widgets/html_view.h"
#include "app/make_question.h"
#include "widgets/prompts.h"

#include <QApplication>

int main(int argc, char** argv)
{
    zorvik::prepare_web_engine();
    QApplication app(argc, argv);
    zorvik::install_translations();
    auto* w = new zorvik::Make_Question;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return app.exec();
}
