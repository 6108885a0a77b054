#include "EkParamWidget.h"

#include <sstream>

EkParamWidget::EkParamWidget(int kind) : m_kind(kind) {}

EkParamWidget::~EkParamWidget()
{
    m_param = nullptr;
}

long long StringToInt64(const std::string& text)
{
    std::istringstream in(text);
    long long value = 0;
    in >> value;
    // On overflow the stream stores the nearest limit and sets failbit; on no
    // number at all it stores 0.
    return value;
}
