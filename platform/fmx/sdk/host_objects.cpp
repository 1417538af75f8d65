// Host-side construction and reading of the objects a plug-in receives.
#include "sdk_impl.h"

namespace fmxhost {

std::string toUtf8(const fmx::Text& text) { return toUtf8(fmxsdk::impl<fmxsdk::TextImpl>(&text).s); }

std::string toUtf8(const fmx::Data& data) { return toUtf8(fmxsdk::impl<fmxsdk::DataImpl>(&data).text.s); }

std::u16string toUtf16(const fmx::Text& text) { return fmxsdk::impl<fmxsdk::TextImpl>(&text).s; }

fmx::TextUniquePtr makeText(std::string_view utf8) {
    fmx::TextUniquePtr t;
    fmxsdk::impl<fmxsdk::TextImpl>(t.get()).s = toUtf16(utf8);
    return t;
}

fmx::DataUniquePtr makeData(std::string_view utf8) {
    fmx::DataUniquePtr d;
    fmxsdk::impl<fmxsdk::DataImpl>(d.get()).text.s = toUtf16(utf8);
    return d;
}

std::string quadCharText(const fmx::QuadChar& q) {
    const auto& c = fmxsdk::impl<fmxsdk::QuadCharImpl>(&q).c;
    return std::string(c, 4);
}

void DataVectDeleter::operator()(fmx::DataVect* v) const noexcept {
    delete reinterpret_cast<fmxsdk::DataVectImpl*>(v);
}

DataVectPtr makeDataVect(const std::vector<std::string>& utf8Args) {
    auto v = std::make_unique<fmxsdk::DataVectImpl>();
    v->items.reserve(utf8Args.size());
    for (const auto& a : utf8Args) {
        fmxsdk::DataImpl& d = v->items.emplace_back();
        d.text.s = toUtf16(a);
    }
    return DataVectPtr(fmxsdk::handle<fmx::DataVect>(v.release()));
}

DataVectPtr makeArguments(const std::vector<Argument>& args) {
    auto v = std::make_unique<fmxsdk::DataVectImpl>();
    v->items.reserve(args.size());
    for (const auto& a : args) {
        fmxsdk::DataImpl& d = v->items.emplace_back();
        if (a.number) {
            d.nativeType = fmx::Data::kDTNumber;
            d.number.value = *a.number;
            d.text.s = fmxsdk::numberText(*a.number, d.locale);
        } else {
            d.text.s = toUtf16(a.text);
        }
    }
    return DataVectPtr(fmxsdk::handle<fmx::DataVect>(v.release()));
}

void ExprEnvDeleter::operator()(fmx::ExprEnv* e) const noexcept {
    delete reinterpret_cast<fmxsdk::ExprEnvImpl*>(e);
}

ExprEnvPtr makeExprEnv(Environment& host) {
    return ExprEnvPtr(fmxsdk::handle<fmx::ExprEnv>(new fmxsdk::ExprEnvImpl{&host}));
}

}  // namespace fmxhost
