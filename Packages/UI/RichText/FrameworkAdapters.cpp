/*
 * Raises the null reference that growByOne and resizeArray report for a missing array.
 */
#include "Packages/UI/RichText/FrameworkAdapters.h"

namespace RichText
{
void RaiseMissingArray() { sr::RaiseNullReference(); }
}
