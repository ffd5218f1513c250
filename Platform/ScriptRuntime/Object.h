#pragma once
// The object model of the script runtime: the root script class, object
// creation, strings, arrays, boxing and the checked reference.
//
// Memory rule: script objects live in the collected heap. They may be held in
// fields of other script objects, in script arrays, in locals and in C++
// statics (the collector scans the stacks of attached threads and the program's
// data segments). Never keep them in malloc/new memory (std::vector, std::map,
// lambdas stored in std::function, thread_local): the collector does not see
// that memory and will free the object. Native engine code keeps them through
// GC handles (Runtime.h).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>
#include <type_traits>
#include <utility>

namespace sr
{
struct Class;
}

namespace System
{
struct String;
struct Type;

// Root of every script class. The 16-byte header is the C++ vtable pointer
// (script virtual methods are C++ virtual functions) and the class pointer;
// fields of derived classes start at offset 16.
struct Object
{
    Object() noexcept;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    sr::Class* GetClass() const { return m_Class; }
    Type* GetType() const;

    virtual bool Equals(Object* other);
    virtual int32_t GetHashCode();
    virtual String* ToString();
    // Runs on the main thread from the finalizer pump once the object is
    // unreachable, for classes that override it.
    virtual void Finalize() {}

    sr::Class* m_Class;
};
}

namespace sr
{
using System::Object;

// Script class of a C++ type: set when the class is declared (Declare.h);
// generic instances and arrays declare themselves on first use.
template<class T>
struct ClassSlot
{
    static inline std::atomic<Class*> value{nullptr};
};

namespace detail
{
Class* CreateClassOnce(std::atomic<Class*>* slot, Class* (*create)());
}

template<class T>
Class* ClassOf()
{
    using U = std::remove_cv_t<T>;
    Class* c = ClassSlot<U>::value.load(std::memory_order_acquire);
    if (c != nullptr)
        return c;
    if constexpr (requires { U::CreateScriptClass(); })
        return detail::CreateClassOnce(&ClassSlot<U>::value, &U::CreateScriptClass);
    else
        return nullptr;
}

template<class T>
Class* TypeClassOf();

namespace detail
{
void* AllocateObjectMemory(Class* klass, size_t size);
extern thread_local Class* t_ConstructingClass;
// Sets the class the next Object() takes and returns the one before. Out of line:
// inlined into a coroutine's ramp, GCC 12 computes a thread-local's address the
// sanitizers report as null.
Class* ExchangeConstructingClass(Class* klass);
// The class the next Object() takes. Restores the outer value, so objects
// made while evaluating a base constructor's arguments do not disturb it.
struct ConstructingScope
{
    Class* previous;
    explicit ConstructingScope(Class* klass) : previous(ExchangeConstructingClass(klass)) {}
    ~ConstructingScope() { ExchangeConstructingClass(previous); }
};
void RegisterNewObject(Object* obj);
[[noreturn]] void RaiseMissingClass(const char* cppName);
[[noreturn]] void RaiseBadLayout(const char* cppName);
}

// Allocates a script object of class `klass` (the class of T or of a class
// derived from it) and runs the C++ constructor with `args`.
template<class T, class... Args>
T* NewOfClass(Class* klass, Args&&... args);

// The usual way to create a script object: sr::New<Player>(args...).
template<class T, class... Args>
T* New(Args&&... args)
{
    Class* klass = ClassOf<T>();
    if (klass == nullptr)
        detail::RaiseMissingClass(typeid(T).name());
    return NewOfClass<T>(klass, std::forward<Args>(args)...);
}

// Checked reference for script code: a member access through null raises
// System.NullReferenceException instead of crashing. Same size as a pointer.
[[noreturn]] void RaiseNullReference();

template<class T>
struct Ref
{
    using element_type = T;
    T* ptr = nullptr;

    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr(p) {}
    template<class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U> other) : ptr(other.ptr) {}

    T* operator->() const
    {
        if (ptr == nullptr)
            RaiseNullReference();
        return ptr;
    }
    T& operator*() const { return *operator->(); }
    operator T*() const { return ptr; }
    T* get() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }
};

// An out parameter of a script method: the caller's variable.
template<class T>
struct Out
{
    T* ptr;
    Out(T& var) : ptr(&var) {}
    explicit Out(T* p) : ptr(p) {}
    Out& operator=(const T& value)
    {
        *ptr = value;
        return *this;
    }
    T& operator*() const { return *ptr; }
};

// Type test and checked cast by script class.
bool IsInstanceOf(const Object* obj, const Class* klass);
template<class T>
bool Is(const Object* obj)
{
    return obj != nullptr && IsInstanceOf(obj, ClassOf<T>());
}
// Null passes; an object of another class raises System.InvalidCastException.
template<class T>
T* Cast(Object* obj);
// Null when obj is null or not a T.
template<class T>
T* As(Object* obj)
{
    return Is<T>(obj) ? static_cast<T*>(obj) : nullptr;
}
}

// ---------------------------------------------------------------------------
// Strings

namespace sr
{
template<class T>
struct Array;
}

namespace System
{
// UTF-16 code units with a 32-bit length, NUL-terminated for convenience.
struct String final : Object
{
    int32_t m_Length;
    char16_t m_FirstChar[1];

    int32_t get_Length() const { return m_Length; }
    const char16_t* Chars() const { return m_FirstChar; }
    char16_t* Chars() { return m_FirstChar; }
    char16_t get_Chars(int32_t index) const;

    bool Equals(Object* other) override;
    int32_t GetHashCode() override;
    String* ToString() override { return this; }

    // The class library's string operations (System/Text.cpp). Comparisons
    // are ordinal; case mapping is the invariant culture's.
    String* Substring(int32_t start);
    String* Substring(int32_t start, int32_t length);
    int32_t IndexOf(char16_t c, int32_t start = 0);
    int32_t IndexOf(String* value, int32_t start = 0);
    int32_t LastIndexOf(char16_t c);
    bool Contains(String* value);
    bool StartsWith(String* value);
    bool EndsWith(String* value);
    String* ToUpperInvariant();
    String* ToLowerInvariant();
    String* Trim();
    String* Replace(String* oldValue, String* newValue);
    String* Replace(char16_t oldChar, char16_t newChar);
    sr::Array<String*>* Split(char16_t separator);
    String* PadLeft(int32_t width, char16_t padding = u' ');
    String* PadRight(int32_t width, char16_t padding = u' ');
    int32_t CompareTo(String* other);

    static bool IsNullOrEmpty(String* s) { return s == nullptr || s->m_Length == 0; }
    static bool IsNullOrWhiteSpace(String* s);
    static bool Equals(String* a, String* b);
    static int32_t CompareOrdinal(String* a, String* b);
    static String* Concat(String* a, String* b);
    static String* Concat(String* a, String* b, String* c);
    static String* Join(String* separator, sr::Array<String*>* values);
    // Composite formatting: "{0}", "{1,5:F2}", "{{" for a brace.
    static String* Format(String* format, sr::Array<Object*>* args);
};
}

namespace sr
{
using System::String;
// New strings. Invalid UTF-8 becomes U+FFFD.
String* NewString(const char16_t* chars, int32_t length);
String* NewStringUninitialized(int32_t length);
String* NewStringFromUtf8(const char* text);
String* NewStringFromUtf8(const char* bytes, size_t length);
String* EmptyString();
inline String* Str(const char* utf8) { return NewStringFromUtf8(utf8); }
String* Str(const char16_t* text);
// UTF-8 text of a string; null gives "".
std::string ToUtf8(const String* s);
}

// ---------------------------------------------------------------------------
// Arrays

namespace System
{
struct ArrayBounds
{
    uintptr_t length;
    intptr_t lowerBound;
};

// Every array: elements start 32 bytes after the array's address.
struct Array : Object
{
    ArrayBounds* m_Bounds; // null for one-dimensional arrays
    uintptr_t m_Length;    // total element count

    int32_t get_Length() const { return static_cast<int32_t>(m_Length); }
    int32_t get_Rank() const;
    int32_t GetLength(int32_t dimension) const;
    void* Data() { return reinterpret_cast<char*>(this) + 32; }
    const void* Data() const { return reinterpret_cast<const char*>(this) + 32; }
};
static_assert(sizeof(Array) == 32, "array header must be 32 bytes");
}

namespace sr
{
[[noreturn]] void RaiseIndexOutOfRange();
// `construct` gives the array its C++ type (default: System::Array).
System::Array* NewArrayOfClass(Class* elementClass, uintptr_t length, void (*construct)(void*) = nullptr);
System::Array* NewArray2DOfClass(Class* elementClass, uintptr_t rows, uintptr_t columns, void (*construct)(void*) = nullptr);
Class* ArrayClassOf(Class* elementClass, int rank);

// One-dimensional array T[]; indexing is checked.
template<class T>
struct Array : System::Array
{
    T* data() { return reinterpret_cast<T*>(Data()); }
    const T* data() const { return reinterpret_cast<const T*>(Data()); }
    T& operator[](intptr_t i)
    {
        if (static_cast<uintptr_t>(i) >= m_Length)
            RaiseIndexOutOfRange();
        return data()[i];
    }
    const T& operator[](intptr_t i) const
    {
        if (static_cast<uintptr_t>(i) >= m_Length)
            RaiseIndexOutOfRange();
        return data()[i];
    }
    T* begin() { return data(); }
    T* end() { return data() + m_Length; }

    static Array* New(intptr_t length);
    static Class* CreateScriptClass() { return ArrayClassOf(TypeClassOf<T>(), 1); }
};

// Rectangular two-dimensional array T[,], row-major.
template<class T>
struct Array2D : System::Array
{
    T* data() { return reinterpret_cast<T*>(Data()); }
    int32_t Rows() const { return static_cast<int32_t>(m_Bounds[0].length); }
    int32_t Columns() const { return static_cast<int32_t>(m_Bounds[1].length); }
    T& operator()(intptr_t row, intptr_t column)
    {
        if (static_cast<uintptr_t>(row) >= m_Bounds[0].length || static_cast<uintptr_t>(column) >= m_Bounds[1].length)
            RaiseIndexOutOfRange();
        return data()[row * m_Bounds[1].length + column];
    }
    static Array2D* New(intptr_t rows, intptr_t columns);
    static Class* CreateScriptClass() { return ArrayClassOf(TypeClassOf<T>(), 2); }
};

// ---------------------------------------------------------------------------
// Boxing: a boxed value is the 16-byte header followed by the value.

Object* BoxValue(Class* klass, const void* value);
// Address of a boxed value's data.
inline void* UnboxAddress(Object* boxed) { return reinterpret_cast<char*>(boxed) + 16; }

template<class T>
Object* Box(const T& value)
{
    return BoxValue(ClassOf<T>(), &value);
}
// Raises InvalidCastException unless obj is a boxed T (an enum also unboxes
// to its underlying type); null raises NullReferenceException.
template<class T>
T Unbox(Object* obj);
}

// ---------------------------------------------------------------------------
// Inline definitions

namespace sr
{
struct IntPtrTag // stands for System.IntPtr, the class of native pointers
{
};

template<class T>
struct IsRef : std::false_type
{
};
template<class T>
struct IsRef<Ref<T>> : std::true_type
{
};

// Script class of a value of C++ type T as it sits in a field, parameter or
// array element: a pointer or Ref stands for the class it points at.
template<class T>
Class* TypeClassOf()
{
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, void*> || std::is_same_v<U, const void*>)
        return ClassOf<IntPtrTag>();
    else if constexpr (std::is_pointer_v<U>)
        return ClassOf<std::remove_cv_t<std::remove_pointer_t<U>>>();
    else if constexpr (IsRef<U>::value)
        return ClassOf<std::remove_cv_t<typename U::element_type>>();
    else
        return ClassOf<U>();
}

namespace detail
{
[[noreturn]] void RaiseInvalidCast(const Object* obj, const Class* target);
void CheckUnbox(Object* obj, const Class* target);
}

template<class T, class... Args>
T* NewOfClass(Class* klass, Args&&... args)
{
    void* memory = detail::AllocateObjectMemory(klass, sizeof(T));
    T* obj;
    {
        detail::ConstructingScope scope(klass);
        obj = ::new(memory) T(std::forward<Args>(args)...);
    }
    // Folded at compile time: System::Object must be T's first base.
    if (static_cast<void*>(static_cast<Object*>(obj)) != memory)
        detail::RaiseBadLayout(typeid(T).name());
    obj->m_Class = klass;
    detail::RegisterNewObject(obj);
    return obj;
}

template<class T>
T* Cast(Object* obj)
{
    if (obj != nullptr && !IsInstanceOf(obj, ClassOf<T>()))
        detail::RaiseInvalidCast(obj, ClassOf<T>());
    return static_cast<T*>(obj);
}

template<class T>
T Unbox(Object* obj)
{
    detail::CheckUnbox(obj, ClassOf<T>());
    T value;
    std::memcpy(&value, UnboxAddress(obj), sizeof(T));
    return value;
}

template<class T>
Array<T>* Array<T>::New(intptr_t length)
{
    if (length < 0)
        RaiseIndexOutOfRange();
    return static_cast<Array<T>*>(NewArrayOfClass(TypeClassOf<T>(), static_cast<uintptr_t>(length), [](void* m) { ::new(m) Array<T>; }));
}

template<class T>
Array2D<T>* Array2D<T>::New(intptr_t rows, intptr_t columns)
{
    if (rows < 0 || columns < 0)
        RaiseIndexOutOfRange();
    return static_cast<Array2D<T>*>(NewArray2DOfClass(TypeClassOf<T>(), static_cast<uintptr_t>(rows), static_cast<uintptr_t>(columns),
                                                      [](void* m) { ::new(m) Array2D<T>; }));
}
}
