// Asio, its TLS layer and Beast compile their non-template parts into every file that includes
// them, unless the build defines *_SEPARATE_COMPILATION, as this one does everywhere: then they
// are compiled here, once, and each file that uses them spends its time on its own code.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
