#pragma once

#include <string_view>

// How a page asks its visitor to sign in, as its markup shows it.
enum class SignInOffer {
  None,
  Link,  // a link whose text says 登录 (and not 退出, which signs out)
  Form,  // a password field, or a form whose text says 登录
};

// The strongest sign-in offer in `markup` (GBK, either serialisation: element
// names and attribute words are matched with ASCII case folded, values quoted
// or not). A pure function: any thread may call it.
// Example: "<FORM><INPUT type=password></FORM>" is Form; "<A href=/in>登录</A>" is Link.
SignInOffer FindSignInOffer(std::string_view markup);
